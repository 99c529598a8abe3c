#include "estimation/cell_probabilities.h"
