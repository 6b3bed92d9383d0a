// What an importer reads from modelDescription.xml, with libxml2: the
// variables, units, capability flags, log categories and the structure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fmu_test {

struct DescribedVariable {
    std::string name;
    unsigned valueReference = 0;
    std::string causality;
    std::string variability;
    std::string unit;
    std::optional<double> start;
};

struct DescribedUnknown {
    std::string reference;  // FMI 3.0: valueReference; FMI 2.0: index
    std::vector<unsigned> dependencies;
    std::vector<std::string> dependencyKinds;
};

struct ModelDescription {
    std::map<std::string, std::string> root;  // the root element's attributes
    // Attributes of ModelExchange and CoSimulation, by element name.
    std::map<std::string, std::map<std::string, std::string>> interfaces;
    std::map<std::string, std::map<std::string, int>> units;  // unit name -> base unit exponents
    std::vector<std::string> logCategories;
    std::vector<DescribedVariable> variables;  // in document order
    std::vector<DescribedUnknown> outputs;
    std::vector<DescribedUnknown> initialUnknowns;

    std::string token() const;  // instantiationToken or guid
    const DescribedVariable& variable(const std::string& name) const;  // throws when absent
};

// Throws std::runtime_error when the text is not well formed XML or not a model description.
ModelDescription parseModelDescription(const std::string& text);

}  // namespace fmu_test
