#include "estimation/standard_errors.h"
