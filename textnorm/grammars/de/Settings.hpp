#pragma once
// German: number words and the settings of the shared classes.

#include "common/Classes.hpp"

namespace grammarc::de {

const lang::Spell& spell();
const lang::Settings& settings();

}  // namespace grammarc::de
