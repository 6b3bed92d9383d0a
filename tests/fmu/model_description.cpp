/*
 * The XML text is parsed into a libxml2 tree, whose root's child elements are then walked once and
 * copied into a ModelDescription. Small helpers turn attributes into maps and lists into vectors,
 * and the readers for variables and structure build on them. Both the FMI 2.0 and the FMI 3.0
 * layout end up in the same fields, so callers seldom need to know the version. The result holds
 * its own strings and outlives the tree.
 */
#include "model_description.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fmu_test {
namespace {

std::string name(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// xmlNodeGetContent returns a copy that the caller must free, and null for an attribute without
// content, which is stored as an empty string.
std::map<std::string, std::string> attributes(const xmlNode* node) {
    std::map<std::string, std::string> result;
    for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        xmlChar* value = xmlNodeGetContent(attribute->children);
        result[reinterpret_cast<const char*>(attribute->name)] = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
    }
    return result;
}

// Keeps only elements, since the whitespace and comments between them are nodes of the tree too.
std::vector<const xmlNode*> children(const xmlNode* node) {
    std::vector<const xmlNode*> result;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) result.push_back(child);
    }
    return result;
}

// Splits at whitespace and stops at the first word that does not read as T: "1 3 4" gives three
// numbers, an empty text none.
template <typename T>
std::vector<T> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<T> result;
    for (T word; in >> word;) result.push_back(word);
    return result;
}

// Looking up an absent attribute with [] yields an empty string, so missing dependencies and an
// empty list both give an empty vector.
DescribedUnknown unknown(const xmlNode* node, const char* referenceAttribute) {
    auto a = attributes(node);
    return DescribedUnknown{a[referenceAttribute], words<unsigned>(a["dependencies"]),
                            words<std::string>(a["dependenciesKind"])};
}

// An absent start stays distinct from a start of 0. Of several numbers the first counts: "1.5 2.5"
// gives 1.5.
std::optional<double> startOf(const std::map<std::string, std::string>& a) {
    const auto found = a.find("start");
    if (found == a.end()) return std::nullopt;
    return std::strtod(found->second.c_str(), nullptr);
}

void readVariables(const xmlNode* list, ModelDescription& description) {
    for (const xmlNode* node : children(list)) {
        auto a = attributes(node);
        DescribedVariable variable;
        variable.name = a["name"];
        // A variable without this attribute throws here, whereas an absent name, unit or
        // variability just stays empty.
        variable.valueReference = static_cast<unsigned>(std::stoul(a.at("valueReference")));
        variable.causality = a.count("causality") ? a["causality"] : "local";
        variable.variability = a["variability"];
        if (name(node) == "ScalarVariable") {  // FMI 2.0: the type is a child element
            for (const xmlNode* type : children(node)) {
                auto t = attributes(type);
                variable.unit = t["unit"];
                variable.start = startOf(t);
            }
        } else {
            variable.unit = a["unit"];
            variable.start = startOf(a);
        }
        description.variables.push_back(variable);
    }
}

// FMI 3.0 lists each Output and InitialUnknown directly, while FMI 2.0 groups them under Outputs
// and InitialUnknowns and refers to variables by index. Elements of other kinds are passed over.
void readStructure(const xmlNode* structure, ModelDescription& description) {
    for (const xmlNode* node : children(structure)) {
        const std::string kind = name(node);
        if (kind == "Output") description.outputs.push_back(unknown(node, "valueReference"));
        if (kind == "InitialUnknown") description.initialUnknowns.push_back(unknown(node, "valueReference"));
        if (kind == "Outputs" || kind == "InitialUnknowns") {
            auto& into = kind == "Outputs" ? description.outputs : description.initialUnknowns;
            for (const xmlNode* entry : children(node)) into.push_back(unknown(entry, "index"));
        }
    }
}

}  // namespace

// Throws std::out_of_range when the root has neither attribute.
std::string ModelDescription::token() const {
    const auto found = root.find("instantiationToken");
    return found != root.end() ? found->second : root.at("guid");
}

// Returns the first match in document order; the reference is valid only as long as the
// description and its variables stay unchanged.
const DescribedVariable& ModelDescription::variable(const std::string& wanted) const {
    for (const DescribedVariable& v : variables) {
        if (v.name == wanted) return v;
    }
    throw std::runtime_error("no variable " + wanted);
}

ModelDescription parseModelDescription(const std::string& text) {
    // The pointer frees the tree on every way out, including the exceptions below. The options
    // forbid network access and keep libxml2 from printing its own messages.
    const std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "modelDescription.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!document) throw std::runtime_error("modelDescription.xml is not well formed");
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || name(root) != "fmiModelDescription") {
        throw std::runtime_error("modelDescription.xml has no fmiModelDescription root");
    }
    ModelDescription description;
    description.root = attributes(root);
    for (const xmlNode* node : children(root)) {
        const std::string element = name(node);
        if (element == "ModelExchange" || element == "CoSimulation") description.interfaces[element] = attributes(node);
        if (element == "UnitDefinitions") {
            for (const xmlNode* unit : children(node)) {
                // Taking the reference creates the entry, so a unit without BaseUnit still
                // appears, with no exponents. A volt would give kg 1, m 2, s -3 and A -1.
                auto& exponents = description.units[attributes(unit)["name"]];
                for (const xmlNode* base : children(unit)) {
                    if (name(base) != "BaseUnit") continue;
                    for (const auto& [key, value] : attributes(base)) exponents[key] = std::stoi(value);
                }
            }
        }
        if (element == "LogCategories") {
            for (const xmlNode* category : children(node)) description.logCategories.push_back(attributes(category)["name"]);
        }
        if (element == "ModelVariables") readVariables(node, description);
        if (element == "ModelStructure") readStructure(node, description);
    }
    return description;
}

}  // namespace fmu_test
