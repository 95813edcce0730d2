#pragma once

#include <map>
#include <string>

// category -> fault id -> description (UTF-8)
using FaultTable = std::map<int, std::map<int, std::string>>;

// Exact match on both keys; empty text when either is missing.
std::string lookupFaultDescription(const FaultTable& table, int category, int faultId);

// The description from the tool's own table.
std::string getFaultDescription(int category, int faultId);
