#pragma once

class CMatrix3;

// oInverse := the inverse of the matrix; false (oInverse untouched) when the matrix cannot be inverted into
// finite values, as with a zero scale read from data.
bool InvertMatrix(const CMatrix3& iMatrix, CMatrix3& oInverse);
