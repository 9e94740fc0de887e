// A checking allocator for test programs: link the object library test_poisoned_heap and every
// operator new/delete of the program goes through it. A freed block is filled with a poison byte and
// held back for a while before the heap may reuse it, so a write into freed memory (a control object
// writing its answer into a record that was already deleted) changes a poisoned block.
#pragma once

namespace harness {

// True when no held-back block was written to after it was freed.
bool FreedMemoryIntact();

}  // namespace harness
