/*
 * Gives the three test converters their K_REFLECT definitions, with empty bodies.
 */
#include "ajo_test_support.h"

K_REFLECT(ajo_test::tUpperAJC) {}
K_REFLECT(ajo_test::tFailingAJC) {}
K_REFLECT(ajo_test::tThrowingAJC) {}
