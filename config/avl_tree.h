#pragma once
// The balanced search tree that maps a GUID to its load record while a configuration loads.
// Keys are ordered by their 16 bytes compared as unsigned bytes, first to last, over the
// in-memory (Windows) layout, which is not the order of the text form.

#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"

class config_load_entry;
class avl_node;

// A link that holds one reference on the node it points at. Assigning adds a reference to the
// new node before releasing the old one, so re-linking a node never destroys it on the way.
class avl_link {
 public:
  avl_link() = default;
  avl_link(const avl_link&) = delete;
  avl_link& operator=(const avl_link& other) { return *this = other.node_; }
  ~avl_link() { reset(); }

  avl_link& operator=(avl_node* node);
  // Releases the node, which is destroyed when this was its last link.
  void reset() { *this = nullptr; }

  avl_node* get() const { return node_; }
  avl_node* operator->() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  avl_node* node_ = nullptr;
};

class avl_node {
 public:
  avl_node(const GUID& node_key, config_load_entry* node_value, avl_node* node_parent)
      : key(node_key), value(node_value), parent(node_parent) {}
  avl_node(const avl_node&) = delete;
  avl_node& operator=(const avl_node&) = delete;
  // Releases `right`, then `left`; each child goes when this held its last link.
  virtual ~avl_node();

  // The in-order predecessor and successor; null at either end.
  virtual avl_node* prev();
  virtual avl_node* next();

  void add_ref() { ++refcount; }
  // Destroys the node when the last link lets go.
  void release() {
    if (--refcount == 0) delete this;
  }

  // Nodes come from the module's block functions, like every other allocation.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* block) noexcept;

  int32_t refcount = 0;  // one per link that holds the node
  GUID key;
  config_load_entry* value;
  avl_link left;   // keys smaller than `key`
  avl_link right;  // keys larger than `key`
  avl_node* parent;  // not counted: a child never keeps its parent alive
  uint32_t height = 0;  // 0 without children, else 1 + the larger height of the children
};

class avl_tree {
 public:
  struct insert_result {
    avl_node* node;  // the node holding the key
    bool inserted;   // true only when the node was made by this call
  };

  avl_tree() = default;
  avl_tree(const avl_tree&) = delete;
  avl_tree& operator=(const avl_tree&) = delete;
  ~avl_tree() { clear(); }

  // Adds a node for `key` unless one exists; an existing node is returned unchanged.
  // std::bad_alloc leaves the tree as it was.
  insert_result insert(const GUID& key, config_load_entry* value);
  // The node holding `key`, or null.
  avl_node* find(const GUID& key) const;
  // Unlinks and frees every node.
  void clear();

  avl_node* root() const { return root_.get(); }

 private:
  avl_link root_;
};

// Negative, zero or positive as a's bytes sort before, equal to or after b's.
int avl_compare(const GUID& a, const GUID& b);
