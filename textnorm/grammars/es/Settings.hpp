#pragma once
// Spanish: number words and the settings of the shared classes.

#include "common/Classes.hpp"

namespace grammarc::es {

const lang::Spell& spell();
const lang::Settings& settings();

}  // namespace grammarc::es
