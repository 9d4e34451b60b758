#pragma once

namespace quenvo {

// Makes the window's own kinds of control known to screen readers: the window as a frame, the
// picture as a graphic, the up/down as a group of two arrows, and the track bar as a slider
// whose value is spoken as its read-out shows it. Installs once, however often it is called.
void installAccessibleControls();

} // namespace quenvo
