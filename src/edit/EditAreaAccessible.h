#pragma once

namespace editaccess {

// While no screen reader listens, the edit area gets a plain accessible object: the
// text-aware one of the editing component counts characters from the start of the
// document on every caret update, which costs a run or a keystroke in a large
// document far more than the edit itself. Once a screen reader starts, the plain
// objects are dropped and the text-aware ones take over.
void install();

}  // namespace editaccess
