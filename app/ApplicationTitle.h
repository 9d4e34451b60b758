#pragma once

#include <QString>

namespace quenvo {

// The application's title, from the executable's path: its file name cut at the first ".",
// lower-cased from the second character on ("/opt/MyCoil.App.EXE" gives "Mycoil").
QString ApplicationTitle(const QString &executablePath);

} // namespace quenvo
