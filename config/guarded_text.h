#pragma once

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

// A short text that one thread replaces while others read it: a reader always
// gets a whole text, never a half-replaced one. Fixed storage, no allocation
// under the lock.
template <std::size_t Capacity>
class GuardedText {
public:
    void set(const char* text)
    {
        const std::size_t length = strnlen(text, Capacity);
        std::lock_guard lock(mutex_);
        std::memcpy(text_, text, length);
        text_[length] = '\0';
    }
    void set(const std::string& text) { set(text.c_str()); }

    void copyTo(char (&out)[Capacity + 1]) const
    {
        std::lock_guard lock(mutex_);
        std::memcpy(out, text_, Capacity + 1);
    }

    std::string get() const
    {
        std::lock_guard lock(mutex_);
        return std::string(text_);
    }

    bool empty() const
    {
        std::lock_guard lock(mutex_);
        return text_[0] == '\0';
    }

    // Moves a non-empty text into target and empties this one; false when empty.
    template <std::size_t TargetCapacity>
    bool moveTo(GuardedText<TargetCapacity>& target)
    {
        char taken[Capacity + 1];
        {
            std::lock_guard lock(mutex_);
            if (text_[0] == '\0') return false;
            std::memcpy(taken, text_, Capacity + 1);
            text_[0] = '\0';
        }
        target.set(taken);
        return true;
    }

private:
    mutable std::mutex mutex_;
    char text_[Capacity + 1] = {};
};
