// The front ends' turning and zoom: the names --turn takes, which way is
// up in a model as its file gives it, and what a viewer's zoom and reset
// keys do to the look. The turning itself (the angles over time, a turn by
// hand) is the renderer's (render/render.h).
#pragma once

#include <string>

#include "frontend_options.h"

// "tumble", "turntable", "still".
const char* turning_name(Turning turning);
// False, leaving `turning` as it was, for any other word.
bool turning_from_name(const std::string& name, Turning& turning);
// The names, for help and error lines: "turntable, tumble or still".
std::string turning_names();

// Which way is up in `model` as --model names it (empty: the bundled
// ship): a .asc is read as it is, in the demo's axes; any other file is
// read through the converter, in the import library's (render.h, ModelUp).
ModelUp model_up_for(const std::string& model);

// One step of a zoom key or a notch of the mouse wheel.
constexpr double ZOOM_STEP = 1.25;

// Multiplies the look's zoom by `factor`, held within MIN_ZOOM..MAX_ZOOM.
void zoom_by(LookOptions& look, double factor);

// Back to the opening view: the zoom to the fit, and the model to the
// angles every view starts from (the turntable to its three-quarter view
// and tilt, the tumble to its opening quarter turn).
void reset_view(LookOptions& look, ViewState& view);
