#include "dialogue/run_dialogue.h"

namespace tetrachoric {

int run_dialogue() { return 0; }

}  // namespace tetrachoric
