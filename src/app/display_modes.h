// The demo's windows before the user chooses: the window the mode dialog
// opens in, and the mode the dialog offers first. The tests and scripts
// that drive the dialog read these from here.
#pragma once

constexpr int DIALOG_WINDOW_WIDTH = 320;
constexpr int DIALOG_WINDOW_HEIGHT = 200;
constexpr int PRESET_MODE_WIDTH = 640;
constexpr int PRESET_MODE_HEIGHT = 480;
