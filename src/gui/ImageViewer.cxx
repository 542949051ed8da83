/*
 * Explicitly instantiates both viewer templates once, for the float, float arguments.
 */
#include "gui/ImageViewer.h"

template class AuxSliceView<float, float>;
template class ImageViewer<float, float>;
