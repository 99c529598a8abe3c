#include "dialogue/free_form_reader.h"
