#include "dialogue/console_writer.h"
