#pragma once
// The versions an engine factory serves, with the ones a test asked to hold back.
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kv::host {

class InterfaceTable {
public:
    void Serve(const std::string& version, void* object) { m_served[version] = object; }
    void Withhold(const std::string& version) { m_withheld.insert(version); }

    // The factory's answer: the object, or null for a version not served or withheld. Stores
    // IFACE_OK or IFACE_FAILED through returnCode when it is not null.
    void* Create(const char* version, int* returnCode) const;

private:
    std::unordered_map<std::string, void*> m_served;
    std::unordered_set<std::string> m_withheld;
};

// Stands for an interface the client asks for but nothing here calls through: each version gets an
// object of its own, so callers that compare pointers see distinct interfaces.
class PlaceholderInterface {
public:
    explicit PlaceholderInterface(const char* version) : m_version(version) {}
    virtual ~PlaceholderInterface() = default;
    const char* Version() const { return m_version; }

private:
    const char* m_version;
};

}  // namespace kv::host
