#ifndef KELVIX_GUI_MAINWINDOWWIDGETS_H
#define KELVIX_GUI_MAINWINDOWWIDGETS_H

// Every widget class the main window holds, complete: for code that reaches into all of them (the
// window tests). The window's own header names them by forward declaration only, and a controller
// source includes just the ones it uses.

#include "gui/BasicOpConsole.h"
#include "gui/BralokToolGUI.h"
#include "gui/FilteringConsole.h"
#include "gui/SegmentationConsole.h"
#include "gui/TensorConsole.h"
#include "sliceview/fltkMyColorImageViewer.h"
#include "sliceview/fltkMyImageViewer.h"
#include "view3d/Viewer3D.h"
#include "widgets/ProgressBar.h"

#endif
