#pragma once

#include "params/p_receiver_status.h"

class ParamTree;

// One widget of each kind that only a front end registers, with values to
// show: ids 12901 to 12909 in the order hex, list, action list, text,
// one-bar meter, two-bar meter, dB scale, repeating scope, receiver status.
// The block is the receiver status's and must outlive the tree.
void addFrontEndWidgets(ParamTree& tree, ReceiverStatusBlock& receiver);
