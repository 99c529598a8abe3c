/*
 * Runs the dialogue; normal stops return 0, faults exit inside the call.
 */
#include "dialogue/run_dialogue.h"

int main() { return tetrachoric::run_dialogue(); }
