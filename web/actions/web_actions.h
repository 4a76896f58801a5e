#pragma once

#include <functional>

class Param;
class ParamTree;
class WebActionHost;

// Carries out a button press of the web page: the typed password becomes the
// stream key, the typed stream key is taken into use, or a destination entry
// is inserted or removed (the applied copy moving along so that only the
// destinations that really changed are restarted). A disabled button, or a
// press while no encoder is attached, does nothing.
// outsideLock runs work with the lock over the parameters let go and takes
// it again before it returns: the password's key, long to derive, is worked
// out there, holding up no other request, and stored under the lock. The
// caller runs such work one press at a time, in the order of the presses,
// each until applyWebAction returns, so that keys are stored in that order.
// The typed password is emptied only while it still holds the text derived.
using OutsideLock = std::function<void(const std::function<void()>& work)>;
void applyWebAction(Param& button, ParamTree& tree, WebActionHost* host, const OutsideLock& outsideLock);
