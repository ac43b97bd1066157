#pragma once

// Both sentence searches cut sentences into the same tokens and join pieces back the
// same way: the written-to-spoken side uses the one tokeniser of the library.

#include "itn/sentence.hpp"

namespace lexnorm::tn {

using lexnorm::Pretoken;
using lexnorm::pretokenize;
using lexnorm::push_detokenized;

}  // namespace lexnorm::tn
