library(testthat)
library(tetrachoric)
test_check("tetrachoric")
