// The JSON description of an object that travels with object log messages: "@Class" with the class
// name, then the fields of at least the given visibility and the published readable properties,
// each value as a JSON string. Referenced objects are described inside, down to the nesting limit;
// an object met a second time is written as "(ClassName @ 00007FFD12345678)".
#pragma once

#include <string>

#include "core/reflection.h"

// The description, or "" when the object is missing or the nesting limit is below 1.
std::string DescribeObject(const TObject* AObject, TMemberVisibility AMinFieldVisibility, int AMaxNesting);
