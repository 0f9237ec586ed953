#pragma once

#include <QStringList>

// Sorts names as people read them: letters without regard to case, runs of digits by their
// value, so "Contact 2" comes before "Contact 10".
void SortNaturally(QStringList& names);
