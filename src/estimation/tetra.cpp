#include "estimation/tetra.h"
