// The dialogue's layouts, shared by the driver and the writer's tests.
#pragma once

#include "dialogue/console_writer.h"

namespace tetrachoric::inline v2 {

// The program's whole output vocabulary.  A record's first
// character, the blank of a column skip or of the heading's texts, is its
// carriage control and is not shown.
inline constexpr layout_item heading_layout[] = {
    record_end(),
    record_end(),
    text(" Enter observed frequencies (not proportions)"),
    text(" for 2 x 2 table"),
    record_end(),
    text(" <ctrl-break> to stop"),
    record_end()};
inline constexpr layout_item prompt_a_layout[] = {column_skip(), text("Cell a:  ")};
inline constexpr layout_item prompt_b_layout[] = {column_skip(), text("Cell b:  ")};
inline constexpr layout_item prompt_c_layout[] = {column_skip(), text("Cell c:  ")};
inline constexpr layout_item prompt_d_layout[] = {column_skip(), text("Cell d:  ")};
inline constexpr layout_item r_layout[] = {column_skip(), text("tetrachoric r = "),
                                           fixed_field(10, 5)};
inline constexpr layout_item sd_r_layout[] = {column_skip(), text("std error     = "),
                                              fixed_field(10, 5)};
inline constexpr layout_item threshold_1_layout[] = {column_skip(), text("threshold for item 1 = "),
                                                     fixed_field(10, 5)};
inline constexpr layout_item threshold_2_layout[] = {column_skip(), text("threshold for item 2 = "),
                                                     fixed_field(10, 5)};
inline constexpr layout_item no_convergence_layout[] = {
    column_skip(),
    text("<<Error>>  Routine did not converge.  Try "),
    text("increasing the maximum number"),
    record_end(),
    column_skip(),
    text("of iterations (NITER) in Subroutine "),
    text("TETRA (see Tolvo, 1977).")};
inline constexpr layout_item bad_table_layout[] = {
    column_skip(),
    text("<<Error>>  A negative frequency entered, or "),
    text("a row or column marginal"),
    record_end(),
    column_skip(),
    text("           is 0 (see Tolvo, 1977).")};
inline constexpr layout_item terminated_layout[] = {record_end(), column_skip(),
                                                    text("Program terminated.")};

}  // namespace tetrachoric
