#pragma once

class Param;
class ParamTree;
class WebActionHost;

// Carries out a button press of the web page: the typed password becomes the
// stream key, the typed stream key is taken into use, or a destination entry
// is inserted or removed (the applied copy moving along so that only the
// destinations that really changed are restarted). A disabled button, or a
// press while no encoder is attached, does nothing.
void applyWebAction(Param& button, ParamTree& tree, WebActionHost* host);
