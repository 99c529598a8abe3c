#include "dialogue/fatal_error_report.h"
