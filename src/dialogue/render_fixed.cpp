#include "dialogue/render_fixed.h"
