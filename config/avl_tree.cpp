/*
 * Implements a height-balanced binary tree whose links count references to their nodes. An
 * insertion descends recursively to an empty link, then updates heights and rotates on the way
 * back up, through references to the very links that hold each subtree. Parent pointers are
 * uncounted, so the rotations and the clearing must keep them right by hand; prev and next depend
 * on them to climb.
 */
#include "config/avl_tree.h"

#include <algorithm>
#include <cstring>

#include "foundation/block.h"

avl_link& avl_link::operator=(avl_node* node) {
  if (node != nullptr) node->add_ref();
  avl_node* old = node_;
  // The link is switched before the old node is released, so a destructor run by that release
  // finds it already updated.
  node_ = node;
  if (old != nullptr) old->release();
  return *this;
}

avl_node::~avl_node() {
  right.reset();
  left.reset();
}

void* avl_node::operator new(std::size_t bytes) { return corvil::block_alloc_nonzero(bytes); }
void avl_node::operator delete(void* block) noexcept { corvil::block_free(block); }

avl_node* avl_node::next() {
  if (right) {
    avl_node* n = right.get();
    while (n->left) n = n->left.get();
    return n;
  }
  // With no right subtree, the successor is the first ancestor reached from its left side; coming
  // up from the right means that ancestor is smaller.
  const avl_node* from = this;
  for (avl_node* up = parent; up != nullptr; from = up, up = up->parent) {
    if (up->left.get() == from) return up;
  }
  return nullptr;
}

avl_node* avl_node::prev() {
  if (left) {
    avl_node* n = left.get();
    while (n->right) n = n->right.get();
    return n;
  }
  const avl_node* from = this;
  for (avl_node* up = parent; up != nullptr; from = up, up = up->parent) {
    if (up->right.get() == from) return up;
  }
  return nullptr;
}

// On the little-endian layout a first field of 0x00000100 sorts before 0x00000001, as its bytes
// begin 00 01 against 01 00.
int avl_compare(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)); }

namespace {

// Heights as the balance sees them: 0 for no node, 1 for a node without children.
uint32_t level(const avl_link& link) { return link ? link->height + 1 : 0; }

// Positive when the right side is deeper; rebalance acts beyond 1 either way.
int balance(const avl_node* n) {
  return static_cast<int>(level(n->right)) - static_cast<int>(level(n->left));
}

void update_height(avl_node* n) { n->height = std::max(level(n->left), level(n->right)); }

// The right child p takes the place of n in `link`; n becomes p's left child.
void rotate_left(avl_link& link) {
  avl_node* n = link.get();
  avl_link p;
  p = n->right;  // keeps p alive while n lets go of it
  n->right = p->left;
  if (n->right) n->right->parent = n;
  p->left = n;
  // Must read n's parent before the next line overwrites it.
  p->parent = n->parent;
  n->parent = p.get();
  // n is now below p, so its height has to be settled first.
  update_height(n);
  update_height(p.get());
  // Drops the link's reference to n, which survives through p->left.
  link = p;
}

// The mirror image of rotate_left.
void rotate_right(avl_link& link) {
  avl_node* n = link.get();
  avl_link p;
  p = n->left;
  n->left = p->right;
  if (n->left) n->left->parent = n;
  p->right = n;
  p->parent = n->parent;
  n->parent = p.get();
  update_height(n);
  update_height(p.get());
  link = p;
}

// Inserting 1, 2, 3 gives node 1 a balance of 2 and one left rotation puts 2 on top. Inserting 1,
// 3, 2 leaves the right child leaning left (-1), so it is rotated right first; a single rotation
// would only move the imbalance to the other side.
void rebalance(avl_link& link) {
  const int b = balance(link.get());
  if (b > 1) {
    if (balance(link->right.get()) < 0) rotate_right(link->right);
    rotate_left(link);
  } else if (b < -1) {
    if (balance(link->left.get()) > 0) rotate_left(link->left);
    rotate_right(link);
  }
}

avl_node* insert_at(avl_link& link, avl_node* parent, const GUID& key, config_load_entry* value, bool& inserted) {
  if (!link) {
    // The node is made before the link changes, so an exception from new leaves the tree
    // untouched.
    link = new avl_node(key, value, parent);
    inserted = true;
    return link.get();
  }
  avl_node* n = link.get();
  const int order = avl_compare(n->key, key);
  if (order == 0) {
    inserted = false;
    return n;
  }
  avl_node* found = order > 0 ? insert_at(n->left, n, key, value, inserted) : insert_at(n->right, n, key, value, inserted);
  // Nothing changed on the path when the key already existed, so heights and balance still hold.
  if (inserted) {
    update_height(n);
    rebalance(link);
  }
  // Still valid after rotations, which relink nodes and never copy them.
  return found;
}

// Post-order, so that every node is unlinked from leaves upwards and freed by its last link.
void clear_below(avl_node* n) {
  if (n->left) clear_below(n->left.get());
  if (n->right) clear_below(n->right.get());
  n->left.reset();
  n->right.reset();
  // A node that another link still holds is left on its own, without a pointer to a parent that
  // may be freed.
  n->parent = nullptr;
  n->height = 0;
}

}  // namespace

avl_tree::insert_result avl_tree::insert(const GUID& key, config_load_entry* value) {
  bool inserted = false;
  avl_node* node = insert_at(root_, nullptr, key, value, inserted);
  return {node, inserted};
}

avl_node* avl_tree::find(const GUID& key) const {
  avl_node* n = root_.get();
  while (n != nullptr) {
    const int order = avl_compare(n->key, key);
    if (order == 0) return n;
    n = order > 0 ? n->left.get() : n->right.get();
  }
  return nullptr;
}

void avl_tree::clear() {
  if (root_) clear_below(root_.get());
  root_.reset();
}
