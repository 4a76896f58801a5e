#pragma once

#include <functional>

class Param;
class ParamTree;
class WebActionHost;

// Where a press stands among the requests that carry the other presses.
class ActionTurn {
public:
    // Runs work with the lock over the parameters let go and takes it again
    // before it returns: the password's key, long to derive, is worked out
    // there, holding up no other request. The caller runs such work one press
    // at a time, in the order the presses ask for it (under the lock, which
    // is not always the order they arrived in), each keeping its turn until
    // applyWebAction returns, whether a key was stored or not. It skips the
    // work of a press that arrived before a key action that has put its key
    // in use, and of one that a later press of its address has overtaken
    // (the later key would replace its key).
    virtual void runOutsideLock(const std::function<void()>& work) = 0;
    // Under the lock, right before the press puts a new stream key in use:
    // false when a key action that arrived after this press has put its key
    // in use already, so that this press stores nothing; true otherwise, and
    // from then on a key action that arrived before this press stores nothing.
    virtual bool takeKeyTurn() = 0;

protected:
    ~ActionTurn() = default;
};

// Carries out a button press of the web page: the typed password becomes the
// stream key, the typed stream key is taken into use, or a destination entry
// is inserted or removed (the applied copy moving along so that only the
// destinations that really changed are restarted). A disabled button, or a
// press while no encoder is attached, does nothing. The key buttons take
// effect in the order their presses arrived (turn): a key whose turn is gone
// changes nothing, not even the field it came from. The typed password is
// emptied only while it still holds the text derived.
void applyWebAction(Param& button, ParamTree& tree, WebActionHost* host, ActionTurn& turn);
