#pragma once

// A base that forbids copying and moving: objects that own threads or hand
// their address to other threads must stay where they were built.
class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};
