// The GUID tree: balance, order by bytes, stepping, counted links and freeing.
#include <cmath>
#include <new>
#include <random>

#include "config/avl_tree.h"
#include "tests/support/config_test_support.h"
#include "tests/support/failing_heap.h"

namespace {

// Builds trees from small numbers turned into GUIDs and holds the result against the AVL rules:
// node order, recorded heights, parent pointers and link counts. Tests insert through `key_of` and
// `value_of`; where the shape matters they call `check_tree`, which walks down from the root and
// returns the node count to compare with the number of distinct keys. That walk expects a count of
// one on each node, so it must not run while a test holds a link of its own. The freeing tests
// measure live heap blocks against a figure taken before the tree exists.
GUID key_of(uint32_t n) {
  // Big-endian in the first four bytes, so byte order is numeric order.
  return GUID{((n & 0xFF) << 24) | ((n >> 8 & 0xFF) << 16) | ((n >> 16 & 0xFF) << 8) | (n >> 24), 0, 0,
              {0, 0, 0, 0, 0, 0, 0, 0}};
}

// A distinct, non-null marker such as 8 for 0 and 16 for 1; the tests only compare it and never
// dereference it.
config_load_entry* value_of(uint32_t n) { return reinterpret_cast<config_load_entry*>(static_cast<uintptr_t>(n + 1) * 8); }

// Counts levels rather than edges: 0 for no node, 1 for a leaf of height 0, which lets an absent
// child enter the balance sums without a negative height.
uint32_t level(const avl_node* n) { return n != nullptr ? n->height + 1 : 0; }

// Checks every node below `n` and returns how many there are.
std::size_t check_subtree(const avl_node* n, const avl_node* parent) {
  if (n == nullptr) return 0;
  EXPECT_EQ(n->parent, parent);
  // Only the parent's link, or the tree's for the root, may hold a node here.
  EXPECT_EQ(n->refcount, 1);
  const avl_node* l = n->left.get();
  const avl_node* r = n->right.get();
  if (l != nullptr) {
    EXPECT_LT(avl_compare(l->key, n->key), 0);
  }
  if (r != nullptr) {
    EXPECT_GT(avl_compare(r->key, n->key), 0);
  }
  EXPECT_EQ(n->height, std::max(level(l), level(r)));
  EXPECT_LE(std::abs(static_cast<int>(level(r)) - static_cast<int>(level(l))), 1);
  return 1 + check_subtree(l, n) + check_subtree(r, n);
}

std::size_t check_tree(const avl_tree& tree) { return check_subtree(tree.root(), nullptr); }

TEST(AvlTree, ThreeIncreasingKeysBalanceAroundTheMiddleOne) {
  avl_tree tree;
  for (uint8_t b : {1, 2, 3}) EXPECT_TRUE(tree.insert(guid_with_first_byte(b), value_of(b)).inserted);
  const avl_node* root = tree.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->key, guid_with_first_byte(2));
  ASSERT_TRUE(root->left && root->right);
  EXPECT_EQ(root->left->key, guid_with_first_byte(1));
  EXPECT_EQ(root->right->key, guid_with_first_byte(3));
  EXPECT_EQ(root->height, 1u);
  EXPECT_EQ(root->left->height, 0u);
  EXPECT_EQ(root->right->height, 0u);
  EXPECT_EQ(check_tree(tree), 3u);
}

// The first two orders need a single rotation each, the other two a double one: in 1, 3, 2 the
// late key 2 lies between its parent 3 and grandparent 1, so it has to rise two levels.
TEST(AvlTree, EveryRotationCaseEndsWithTheMiddleKeyAtTheRoot) {
  const std::vector<std::vector<uint32_t>> orders = {{1, 2, 3}, {3, 2, 1}, {1, 3, 2}, {3, 1, 2}};
  for (const auto& order : orders) {
    avl_tree tree;
    for (uint32_t k : order) tree.insert(key_of(k), value_of(k));
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_EQ(tree.root()->key, key_of(2)) << order[0] << order[1] << order[2];
    EXPECT_EQ(check_tree(tree), 3u);
  }
}

TEST(AvlTree, HeightStaysLogarithmicForIncreasingAndShuffledKeys) {
  // With n = 20000 the depth bound below comes to 20 levels (1.4405 * 14.29 = 20.58, cut to 20),
  // whereas increasing keys in an unbalanced tree would give 20000.
  const uint32_t n = 20000;
  std::vector<uint32_t> increasing(n), shuffled(n);
  for (uint32_t i = 0; i < n; ++i) increasing[i] = shuffled[i] = i;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345));
  for (const auto* order : {&increasing, &shuffled}) {
    avl_tree tree;
    for (uint32_t k : *order) ASSERT_TRUE(tree.insert(key_of(k), value_of(k)).inserted);
    EXPECT_EQ(check_tree(tree), n);
    // An AVL tree of n nodes is at most about 1.44 log2(n + 2) levels deep.
    EXPECT_LE(level(tree.root()), static_cast<uint32_t>(1.4405 * std::log2(n + 2.0)));
    for (uint32_t k = 0; k < n; k += 997) {
      const avl_node* found = tree.find(key_of(k));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->value, value_of(k));
    }
  }
}

TEST(AvlTree, KeysAreOrderedByTheirBytesNotByTheirTextForm) {
  avl_tree tree;
  // {00000100-...} is stored 00 01 00 00: it sorts before {00000001-...}, stored 01 00 00 00.
  const GUID text_larger = {0x00000100, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  const GUID text_smaller = {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  // Its first four bytes are zero, so it sorts before both others however large its sixteenth byte
  // is.
  const GUID last_byte = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xFF}};
  tree.insert(text_smaller, value_of(1));
  tree.insert(text_larger, value_of(2));
  tree.insert(last_byte, value_of(3));
  std::vector<GUID> in_order;
  avl_node* n = tree.find(last_byte);
  while (n->prev() != nullptr) n = n->prev();
  for (; n != nullptr; n = n->next()) in_order.push_back(n->key);
  EXPECT_EQ(in_order, (std::vector<GUID>{last_byte, text_larger, text_smaller}));
}

TEST(AvlTree, ARepeatedKeyReturnsTheExistingNodeUnchanged) {
  avl_tree tree;
  for (uint32_t k = 0; k < 10; ++k) tree.insert(key_of(k), value_of(k));
  const avl_tree::insert_result again = tree.insert(key_of(4), value_of(99));
  EXPECT_FALSE(again.inserted);
  EXPECT_EQ(again.node, tree.find(key_of(4)));
  EXPECT_EQ(again.node->value, value_of(4));
  EXPECT_EQ(check_tree(tree), 10u);
  EXPECT_EQ(tree.find(key_of(10)), nullptr);
  EXPECT_EQ(avl_tree().find(key_of(0)), nullptr);
}

TEST(AvlTree, PrevAndNextStepThroughEveryKeyAndStopAtTheEnds) {
  avl_tree tree;
  std::vector<uint32_t> keys;
  for (uint32_t k = 0; k < 200; ++k) keys.push_back(k * 3);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  for (uint32_t k : keys) tree.insert(key_of(k), value_of(k));

  avl_node* n = tree.find(key_of(0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->prev(), nullptr);
  uint32_t expected = 0;
  avl_node* last = nullptr;
  for (; n != nullptr; n = n->next(), expected += 3) {
    EXPECT_EQ(n->key, key_of(expected));
    last = n;
  }
  // The 200 keys run from 0 to 597, and the step after the last one leaves 600, from which the
  // backward walk subtracts before it compares.
  EXPECT_EQ(expected, 600u);
  ASSERT_EQ(last, tree.find(key_of(597)));
  for (n = last; n != nullptr; n = n->prev()) {
    expected -= 3;
    EXPECT_EQ(n->key, key_of(expected));
  }
  EXPECT_EQ(expected, 0u);
  // A tree of one node has neither neighbour.
  avl_tree single;
  avl_node* only = single.insert(key_of(1), value_of(1)).node;
  EXPECT_EQ(only->next(), nullptr);
  EXPECT_EQ(only->prev(), nullptr);
}

TEST(AvlTree, ClearAndDestructionFreeEveryNode) {
  failing_heap heap;
  const int live = static_cast<int>(heap.live_blocks());
  {
    avl_tree tree;
    // 7 and 1000 share no factor, so the products modulo 1000 visit each key once in a scattered
    // order and make 1000 nodes, one block each.
    for (uint32_t k = 0; k < 1000; ++k) tree.insert(key_of(k * 7 % 1000), value_of(k));
    EXPECT_EQ(static_cast<int>(heap.live_blocks()) - live, 1000);
    tree.clear();
    EXPECT_EQ(static_cast<int>(heap.live_blocks()), live);
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_EQ(tree.find(key_of(5)), nullptr);
    // Usable again, and its destructor frees what it holds.
    for (uint32_t k = 0; k < 100; ++k) tree.insert(key_of(k), value_of(k));
    EXPECT_EQ(check_tree(tree), 100u);
    EXPECT_EQ(static_cast<int>(heap.live_blocks()) - live, 100);
  }
  EXPECT_EQ(static_cast<int>(heap.live_blocks()), live);
}

TEST(AvlTree, ANodeLivesAsLongAsALinkHoldsIt) {
  failing_heap heap;
  const int live = static_cast<int>(heap.live_blocks());
  avl_link kept;
  {
    avl_tree tree;
    for (uint32_t k = 0; k < 7; ++k) tree.insert(key_of(k), value_of(k));
    kept = tree.find(key_of(3));  // the root of the seven
    // One count is the tree's root link, the other is `kept`.
    EXPECT_EQ(kept->refcount, 2);
    tree.clear();
    // The other six are freed although `kept` still holds the root: clear cuts the node's own
    // child links, which would otherwise keep both subtrees alive.
    EXPECT_EQ(static_cast<int>(heap.live_blocks()) - live, 1);
    EXPECT_EQ(kept->refcount, 1);
    EXPECT_FALSE(kept->left || kept->right);
    EXPECT_EQ(kept->parent, nullptr);
    EXPECT_EQ(kept->height, 0u);
  }
  EXPECT_EQ(kept->key, key_of(3));
  kept.reset();
  EXPECT_EQ(static_cast<int>(heap.live_blocks()), live);
}

TEST(AvlTree, ARefusedNodeLeavesTheTreeAsItWas) {
  avl_tree tree;
  for (uint32_t k = 0; k < 20; ++k) tree.insert(key_of(k * 2), value_of(k));
  {
    failing_heap heap;
    heap.refuse_from(1);
    // 7 is not among the even keys 0 to 38, so the insert has to allocate a node and meets the
    // refusal.
    EXPECT_THROW(tree.insert(key_of(7), value_of(7)), std::bad_alloc);
    heap.refuse_nothing();
  }
  EXPECT_EQ(tree.find(key_of(7)), nullptr);
  EXPECT_EQ(check_tree(tree), 20u);
}

}  // namespace
