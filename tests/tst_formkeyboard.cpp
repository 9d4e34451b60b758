/*
 * Drives the shown window with key presses and checks where focus lands and what the keys do. Each
 * test builds a ShownForm, which shows and activates the window. The test then waits for the
 * window to become active before sending keys, because focus only settles once the window is
 * active. The walk helper presses a key on whatever widget holds focus and records the focused
 * name after each press, so each expected list names the widget reached by each press. The
 * error-box test sends its keys from a timer, because the click that opens the box blocks until
 * the box is answered.
 */
#include "WindowFixture.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace quenvo;
using namespace quenvo::testing;

namespace {

// Gives an empty string when no widget has focus, so a missing focus shows up as a failed name
// comparison instead of a null dereference.
QString focusName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

// The names the focus visits, pressing `key` `count` times.
QStringList walk(Qt::Key key, int count, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QStringList visited;
    for (int i = 0; i < count; ++i) {
        // Each click goes to the widget focused at that moment, so every press starts from where
        // the previous one moved focus.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        visited << focusName();
    }
    return visited;
}

} // namespace

class TestFormKeyboard : public QObject
{
    Q_OBJECT

    struct ShownForm : WindowFixture
    {
        // Every test starts with the window on screen, but keys reach it only after
        // qWaitForWindowActive succeeds.
        ShownForm()
        {
            window->show();
            window->activateWindow();
        }
    };

private slots:
    void firstFocusIsTheExtinguishButton()
    {
        ShownForm f;
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QCOMPARE(focusName(), QStringLiteral("Button4"));
    }

    // The rows differ in which option is checked, and the last stop before Button4 is that option.
    // CheckBox1 is fetched as a QRadioButton, which matches its kind in the layout tests.
    void tabVisitsTheTabStopsInOrder_data()
    {
        QTest::addColumn<const design::Control *>("checked");
        QTest::addColumn<QStringList>("forward");
        const QStringList head {"Button2", "Button3", "Button1", "TrackBar1", "Edit1"};
        QTest::newRow("sawtooth checked")
            << &design::RadioButton1 << head + QStringList {"RadioButton1", "Button4"};
        QTest::newRow("triangle checked")
            << &design::CheckBox1 << head + QStringList {"CheckBox1", "Button4"};
    }

    void tabVisitsTheTabStopsInOrder()
    {
        QFETCH(const design::Control *, checked);
        QFETCH(QStringList, forward);
        ShownForm f;
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // Checking the option before walking decides which one of the options Tab stops on.
        f.control<QRadioButton>(*checked)->setChecked(true);
        QCOMPARE(walk(Qt::Key_Tab, int(forward.size())), forward);

        // Shift+Tab from Button4 runs the forward list backwards. Reversing it and dropping
        // Button4, where focus already is, gives the earlier stops, and appending Button4 covers
        // the wrap. For the sawtooth row that gives RadioButton1, Edit1, TrackBar1, Button1,
        // Button3, Button2, Button4.
        QStringList backward(forward.rbegin() + 1, forward.rend());
        backward << "Button4";
        QCOMPARE(walk(Qt::Key_Tab, int(backward.size()), Qt::ShiftModifier), backward);
    }

    // Arrows move among the controls of the same parent, tab stop or not, round the end.
    void arrowsMoveAmongSiblings()
    {
        ShownForm f;
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // Starting on Button4, four presses of Right pass the other three buttons and wrap back to
        // Button4, so the window's buttons form one ring.
        QCOMPARE(walk(Qt::Key_Right, 4),
                 (QStringList {"Button2", "Button3", "Button1", "Button4"}));
        // Up runs the ring the other way: from Button4 to Button1, then Button3. Down from Button3
        // returns to Button1.
        QCOMPARE(walk(Qt::Key_Up, 2), (QStringList {"Button1", "Button3"}));
        QCOMPARE(walk(Qt::Key_Down, 1), (QStringList {"Button1"}));

        f.control(design::RadioButton1)->setFocus();
        // From RadioButton1, Right runs through the other options to CheckBox1 and then leaves the
        // options for TrackBar1.
        QCOMPARE(walk(Qt::Key_Right, 4),
                 (QStringList {"RadioButton2", "RadioButton3", "CheckBox1", "TrackBar1"}));
        QVERIFY(
            f.control<QRadioButton>(design::CheckBox1)->isChecked()); // arriving checks an option
        f.control(design::RadioButton2)->setFocus();
        // Left from RadioButton2 reaches RadioButton1, which becomes checked, and then Edit1, the
        // sibling before it.
        QCOMPARE(walk(Qt::Key_Left, 2), (QStringList {"RadioButton1", "Edit1"}));
        QVERIFY(f.control<QRadioButton>(design::RadioButton1)->isChecked());
    }

    // Enter and Space act on the focused button only; Esc does nothing.
    void keysActOnTheFocusedButton()
    {
        ShownForm f;
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left); // to the light button
        QCOMPARE(focusName(), QStringLiteral("Button1"));
        // Return on Button1 lights the coil, which the status label shows by switching to its lit
        // text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.status()->text(), QStringLiteral("点燃了..."));
        // Right from Button1 wraps to Button4. Space on it puts the coil out, and the status
        // returns to the text it starts with.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(f.status()->text(), QStringLiteral("熄灭了..."));

        // With focus in Edit1, Enter presses no button, so the status does not change.
        f.control(design::Edit1)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QCOMPARE(f.status()->text(), QStringLiteral("熄灭了..."));
        // Escape must leave the window open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(f.window->isVisible());
    }

    // Enter on the numeric keypad presses the focused button as the main Enter does.
    void keypadEnterPressesTheFocusedButton()
    {
        ShownForm f;
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.control(design::Button1)->setFocus();
        // The keypad Enter arrives as Key_Enter with the keypad modifier, and it must behave like
        // Return on a button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(f.status()->text(), QStringLiteral("点燃了..."));
    }

    // In the error box Tab and Shift+Tab stay on OK, where the focus shows, and Space answers
    // it: the message takes no focus.
    void errorBoxKeysStayOnItsButton()
    {
        ShownForm f;
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QStringList focused;
        bool closedByKeys = false;
        // The click at the end opens a modal box and runs its loop until the box is answered. The
        // keys therefore come from a single-shot timer that fires inside that loop.
        QTimer keys;
        keys.setSingleShot(true);
        connect(&keys, &QTimer::timeout, [&] {
            focused << walk(Qt::Key_Tab, 2) << walk(Qt::Key_Tab, 1, Qt::ShiftModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            // The box counts as answered only if no modal widget is active after Space.
            closedByKeys = !QApplication::activeModalWidget();
            if (QWidget *box = QApplication::activeModalWidget())
                box->close(); // so that the test ends
        });
        keys.start(100);
        // With non-numeric text in Edit1, pressing Button1 brings up the error box.
        f.control<QLineEdit>(design::Edit1)->setText(QStringLiteral("abc"));
        f.control(design::Button1)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // the box, until answered
        // Two Tabs and one Shift+Tab must each leave focus on the box's errorOk button.
        QCOMPARE(focused, QStringList(3, QStringLiteral("errorOk")));
        QVERIFY(closedByKeys);
    }
};

QTEST_MAIN(TestFormKeyboard)
#include "tst_formkeyboard.moc"
