#pragma once

#include "platform/Folders.h"

#include <QStringList>

#include <cstdint>
#include <string_view>
#include <vector>

// Sorts names as people read them: letters without regard to case, runs of digits by their
// value, so "Contact 2" comes before "Contact 10".
void SortNaturally(QStringList& names);

// The same for names in UTF-8, as file names are stored.
void SortNaturally(std::vector<std::string_view>& names);

// Where each of the names goes when sorted so: the index in `names` of the first, the second...
std::vector<std::uint32_t> NaturalOrderOf(const std::vector<std::string_view>& names);
std::vector<std::uint32_t> NaturalOrderOf(const PosixFile::NameBuffer& names);
