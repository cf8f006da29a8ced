// Drive C: in memory (see drive.h).
#include "drive.h"

#include <cerrno>

namespace sim {

namespace {

// The names of a path, empty ones (a leading or doubled slash) left out.
std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

const Drive::Node* Drive::Find(const std::string& path) const {
    const Node* n = &root_;
    for (const auto& name : Names(path)) {
        if (!n->folder) return nullptr;
        auto it = n->children.find(name);
        if (it == n->children.end()) return nullptr;
        n = it->second.get();
    }
    return n;
}

int Drive::Parent(const std::string& path, Node** parent, std::string* name) {
    std::vector<std::string> names = Names(path);
    if (names.empty()) return EEXIST;   // the root itself
    *name = names.back();
    names.pop_back();
    Node* n = &root_;
    for (const auto& part : names) {
        auto it = n->children.find(part);
        if (it == n->children.end()) return ENOENT;
        n = it->second.get();
        if (!n->folder) return ENOTDIR;
    }
    *parent = n;
    return 0;
}

bool Drive::IsFolder(const std::string& path) const {
    const Node* n = Find(path);
    return n && n->folder;
}

std::vector<Drive::Listed> Drive::List(const std::string& path) const {
    std::vector<Listed> out;
    const Node* n = Find(path);
    if (!n || !n->folder) return out;
    out.reserve(n->children.size());
    for (const auto& [name, child] : n->children) out.push_back(Listed{name, child->folder, child->link.get()});
    return out;
}

const Link* Drive::LinkAt(const std::string& path) const {
    const Node* n = Find(path);
    return n ? n->link.get() : nullptr;
}

uint64_t Drive::Id(const std::string& path) const {
    const Node* n = Find(path);
    return n ? n->id : 0;
}

std::unique_ptr<Drive::Node> Drive::NewNode(bool folder) {
    auto n = std::make_unique<Node>();
    n->folder = folder;
    if (!folder) n->bytes = std::make_shared<Bytes>();
    n->id = ++lastId_;
    return n;
}

std::shared_ptr<Drive::Bytes> Drive::Contents(const std::string& path) const {
    const Node* n = Find(path);
    return n && !n->folder ? n->bytes : nullptr;
}

int Drive::MakeFolder(const std::string& path) {
    Node* parent = nullptr;
    std::string name;
    if (int e = Parent(path, &parent, &name)) return e;
    if (parent->children.count(name)) return EEXIST;
    parent->children[name] = NewNode(true);
    ++generation_;
    return 0;
}

int Drive::MakeLink(const std::string& path, bool folder, const Link& link) {
    Node* parent = nullptr;
    std::string name;
    if (int e = Parent(path, &parent, &name)) return e;
    if (parent->children.count(name)) return EEXIST;
    auto node = NewNode(folder);
    node->link = std::make_unique<Link>(link);
    parent->children[name] = std::move(node);
    ++generation_;
    return 0;
}

int Drive::Move(const std::string& from, const std::string& to) {
    Node* fromParent = nullptr;
    std::string fromName;
    if (int e = Parent(from, &fromParent, &fromName)) return e == EEXIST ? EBUSY : e;
    auto it = fromParent->children.find(fromName);
    if (it == fromParent->children.end()) return ENOENT;
    // A folder never goes below itself.
    if (to.size() > from.size() && to.compare(0, from.size() + 1, from + "/") == 0) return EINVAL;
    Node* toParent = nullptr;
    std::string toName;
    if (int e = Parent(to, &toParent, &toName)) return e;
    if (toParent->children.count(toName)) return EEXIST;
    std::unique_ptr<Node> moving = std::move(it->second);
    fromParent->children.erase(it);
    toParent->children[toName] = std::move(moving);
    ++generation_;
    return 0;
}

int Drive::RemoveFile(const std::string& path) {
    Node* parent = nullptr;
    std::string name;
    if (int e = Parent(path, &parent, &name)) return e == EEXIST ? EISDIR : e;
    auto it = parent->children.find(name);
    if (it == parent->children.end()) return ENOENT;
    if (it->second->folder) return EISDIR;
    parent->children.erase(it);
    ++generation_;
    return 0;
}

int Drive::RemoveFolder(const std::string& path) {
    Node* parent = nullptr;
    std::string name;
    if (int e = Parent(path, &parent, &name)) return e == EEXIST ? EBUSY : e;
    auto it = parent->children.find(name);
    if (it == parent->children.end()) return ENOENT;
    if (!it->second->folder) return ENOTDIR;
    if (!it->second->children.empty()) return ENOTEMPTY;
    parent->children.erase(it);
    ++generation_;
    return 0;
}

bool Drive::RemoveAll(const std::string& path) {
    Node* parent = nullptr;
    std::string name;
    if (Parent(path, &parent, &name)) return false;
    if (parent->children.erase(name) == 0) return false;
    ++generation_;
    return true;
}

std::shared_ptr<Drive::Bytes> Drive::CreateFile(const std::string& path, int* error) {
    Node* parent = nullptr;
    std::string name;
    if (int e = Parent(path, &parent, &name)) {
        *error = e;
        return nullptr;
    }
    if (parent->children.count(name)) {
        *error = EEXIST;
        return nullptr;
    }
    auto node = NewNode(false);
    auto bytes = node->bytes;
    parent->children[name] = std::move(node);
    ++generation_;
    *error = 0;
    return bytes;
}

int Drive::WriteFile(const std::string& path, const Bytes& bytes) {
    if (auto existing = Contents(path)) {
        *existing = bytes;
        return 0;
    }
    if (IsFolder(path)) return EISDIR;
    int error = 0;
    auto made = CreateFile(path, &error);
    if (made) *made = bytes;
    return error;
}

}  // namespace sim
