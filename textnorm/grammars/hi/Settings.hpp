#pragma once
// Hindi: number words and the settings of the shared classes.

#include "common/Classes.hpp"

namespace grammarc::hi {

const lang::Spell& spell();
const lang::Settings& settings();

}  // namespace grammarc::hi
