/*
 * Keeps names in insertion order; Next hands them out by index until Rewind resets it.
 */
#include "NameList.h"

namespace circuitcast {

void NameList::Add(const std::string& name) { names_.push_back(name); }

void NameList::Rewind() { cursor_ = 0; }

const std::string* NameList::Next() {
  if (cursor_ >= names_.size()) return nullptr;
  return &names_[cursor_++];
}

}  // namespace circuitcast
