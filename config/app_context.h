#pragma once

#include <atomic>

class ModelCommon;
class ParamTree;

// The first root object: the interface state to which every parameter reports
// its changes, and the way to the model and the parameter container. Any
// thread raises `changed`; `ready` goes to true once, after both pointers are
// stored, and never back.
struct AppContext {
    std::atomic<bool> changed{false};
    std::atomic<ModelCommon*> model{nullptr};
    std::atomic<ParamTree*> paramTree{nullptr};
    std::atomic<bool> ready{false};
};
