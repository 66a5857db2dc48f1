library(testthat)
library(VORKA)

test_check("VORKA")
