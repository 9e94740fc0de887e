// The application's keyboard input around the keylock's waits. With the plain keyboard hook the
// hook runs only when the waiting thread takes its keyboard messages, so a wait takes them; the
// messages it takes are the application's (the hook ate the keylock's) and are posted back, in their
// order, when the wait ends. Keys that a firmware query had to take from the keyboard input are typed
// again once the query is over.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "services/wedge/keylock/core/KeylockSection.h"

namespace keylock {

class KeyMessageKeeper {
  public:
    static constexpr size_t kCapacity = 1024;

    // `takeMessages`: the plain hook is installed; with the low-level hook nothing is taken.
    explicit KeyMessageKeeper(bool takeMessages) : takeMessages_(takeMessages) {}
    // Takes the keyboard messages still queued behind the kept ones too, and posts them all back to
    // this thread in their order.
    ~KeyMessageKeeper();
    KeyMessageKeeper(const KeyMessageKeeper&) = delete;
    KeyMessageKeeper& operator=(const KeyMessageKeeper&) = delete;

    // Takes one pending keyboard message of this thread (its hook runs), unless the store is full:
    // then the messages wait in the queue, and so does every later one.
    void TakeOne();

  private:
    bool takeMessages_;
    std::vector<MSG> kept_;
};

// Types the keys kept in the section again, in their order.
void TypeKeptKeys(KeylockSection& section);

}  // namespace keylock
