// The answer's layout, in the order written: a start mark; the failure, the
// library's text, the refused files and whether animations were left out;
// for a scene, each mesh (name, positions, triangles) and each node (parent,
// name, transform, meshes); an end mark. Counts come before what they count.
#include "scene_transfer.h"

#include <assimp/scene.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

constexpr std::uint32_t ANSWER_START = 0x53524D31;  // "SRM1"
constexpr std::uint32_t ANSWER_END = 0x454E4421;    // "END!"
// The writer gathers bytes in a buffer of this size and writes it out each time it fills, so a
// large mesh goes out in 64 KiB writes rather than one write per number.
constexpr std::size_t WRITE_BUFFER_BYTES = 64 * 1024;
constexpr unsigned TRIANGLE_CORNERS = 3;
constexpr int MATRIX_SIDE = 4;

// Positions and transforms go out as the library holds them and are read
// back as floats; a library built with double precision would garble them.
static_assert(std::is_same_v<ai_real, float>, "the answer carries ai_real as float");

// Every count in the stream is 32 bits wide, as the reader reads each one with
// number<std::uint32_t>.
std::uint32_t count_of(std::size_t count) {
    return static_cast<std::uint32_t>(count);
}

// The name goes out as length-prefixed text, then the vertex count and three floats per vertex;
// read_mesh reads three times the count in floats.
void write_mesh(AnswerWriter& out, const aiMesh& mesh) {
    out.text(std::string_view(mesh.mName.data, mesh.mName.length));
    out.number(count_of(mesh.mNumVertices));
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        const aiVector3D& v = mesh.mVertices[i];
        out.number(v.x);
        out.number(v.y);
        out.number(v.z);
    }
    // Points and lines left after post-processing are not faces.
    std::uint32_t triangles = 0;
    // Counted in a pass of its own because the count must come before the triangles, and it counts
    // exactly the faces the next loop writes.
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        triangles += mesh.mFaces[f].mNumIndices == TRIANGLE_CORNERS;
    out.number(triangles);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Each triangle goes out as its three index values in raw bytes, which read_mesh reads
        // back as 32-bit vertex numbers.
        if (face.mNumIndices == TRIANGLE_CORNERS)
            out.bytes(face.mIndices, TRIANGLE_CORNERS * sizeof face.mIndices[0]);
    }
}

void write_node(AnswerWriter& out, const aiNode& node, std::uint32_t parent) {
    out.number(parent);
    // The node's name, then its matrix row by row (16 numbers, read back into node.transform in
    // the same order), then its mesh count and mesh numbers.
    out.text(std::string_view(node.mName.data, node.mName.length));
    for (int row = 0; row < MATRIX_SIDE; ++row) {
        for (int column = 0; column < MATRIX_SIDE; ++column)
            out.number(node.mTransformation[row][column]);
    }
    out.number(count_of(node.mNumMeshes));
    out.bytes(node.mMeshes, node.mNumMeshes * sizeof node.mMeshes[0]);
}

// Depth first, parents before children, without recursion: a file can
// nest nodes deeper than any stack.
void write_nodes(AnswerWriter& out, const aiNode* root) {
    // This first pass only counts the nodes, since the count must be written before them.
    std::uint32_t count = 0;
    std::vector<const aiNode*> pending;
    if (root != nullptr)
        pending.push_back(root);
    while (!pending.empty()) {
        const aiNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            pending.push_back(node->mChildren[i]);
    }
    out.number(count);
    std::vector<std::pair<const aiNode*, std::uint32_t>> to_write;
    if (root != nullptr)
        to_write.emplace_back(root, NO_PARENT);
    // `number` is each node's place in the order written, and children are pushed with it as their
    // parent; as a parent is always written before its children, every parent number is smaller
    // than its child's. For a root with children A and B: the root is 0, A is written next as 1
    // with parent 0, A's subtree follows, then B with parent 0.
    for (std::uint32_t number = 0; !to_write.empty(); ++number) {
        const auto [node, parent] = to_write.back();
        to_write.pop_back();
        write_node(out, *node, parent);
        // Pushed last child first, so the first child is written next.
        for (unsigned i = node->mNumChildren; i-- > 0;)
            to_write.emplace_back(node->mChildren[i], number);
    }
}

// Once any read fails, ok_ stays false and every later read gives zero or an empty string, so
// callers may read on and check ok() once at the end.
class AnswerReader {
  public:
    explicit AnswerReader(std::string_view bytes) : rest_(bytes) {}

    template <typename T>
    T number() {
        // Value-initialised, so a short read yields 0; memcpy reads a number at any offset,
        // aligned or not.
        T value{};
        if (take(sizeof value))
            std::memcpy(&value, taken_, sizeof value);
        return value;
    }
    std::string text() {
        const auto size = number<std::uint32_t>();
        return take(size) ? std::string(taken_, size) : std::string();
    }
    template <typename T>
    void array(std::vector<T>& values, std::size_t count) {
        // The count is checked against the bytes left before anything is allocated, and by
        // division so count * sizeof(T) cannot overflow: with 10 bytes left, a count of a billion
        // floats fails at once.
        if (count > rest_.size() / sizeof(T)) {
            ok_ = false;
            return;
        }
        values.resize(count);
        if (take(count * sizeof(T)) && count > 0)
            std::memcpy(values.data(), taken_, count * sizeof(T));
    }
    void require(bool condition) { ok_ = ok_ && condition; }
    bool ok() const { return ok_; }
    bool at_end() const { return rest_.empty(); }

  private:
    // taken_ points at the start of the `size` bytes just taken; the caller copies them before the
    // next take.
    bool take(std::size_t size) {
        if (!ok_ || size > rest_.size()) {
            ok_ = false;
            return false;
        }
        taken_ = rest_.data();
        rest_.remove_prefix(size);
        return true;
    }

    std::string_view rest_;
    const char* taken_ = nullptr;
    bool ok_ = true;
};

void read_mesh(AnswerReader& in, SceneMesh& mesh) {
    mesh.name = in.text();
    // The count is widened to size_t before it is tripled, so a 32-bit count cannot overflow.
    in.array(mesh.positions, std::size_t{3} * in.number<std::uint32_t>());
    in.array(mesh.triangles, std::size_t{TRIANGLE_CORNERS} * in.number<std::uint32_t>());
    for (const std::uint32_t v : mesh.triangles)
        in.require(v < mesh.vertex_count());
}

void read_node(AnswerReader& in, std::uint32_t number, std::size_t mesh_count, SceneNode& node) {
    node.parent = in.number<std::uint32_t>();
    // Node 0 must have no parent and each later node a parent read before it, so the nodes form
    // one tree rooted at node 0 with parents first, the order place_meshes composes transforms in.
    in.require(number == 0 ? node.parent == NO_PARENT : node.parent < number);
    node.name = in.text();
    for (float& entry : node.transform)
        entry = in.number<float>();
    // Mesh numbers are checked against the meshes already read, which all come before the nodes.
    in.array(node.meshes, in.number<std::uint32_t>());
    for (const std::uint32_t m : node.meshes)
        in.require(m < mesh_count);
}

}  // namespace

AnswerWriter::AnswerWriter(int fd) : fd_(fd) {
    buffer_.reserve(WRITE_BUFFER_BYTES);
}

void AnswerWriter::bytes(const void* data, std::size_t size) {
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t room = WRITE_BUFFER_BYTES - buffer_.size();
        const std::size_t part = size < room ? size : room;
        buffer_.insert(buffer_.end(), from, from + part);
        from += part;
        size -= part;
        if (buffer_.size() == WRITE_BUFFER_BYTES)
            flush();
    }
}

void AnswerWriter::text(std::string_view value) {
    number(count_of(value.size()));
    bytes(value.data(), value.size());
}

void AnswerWriter::flush() {
    // Partial writes are continued and EINTR retried; after a failed write failed_ stays set, and
    // this and every later flush drop their bytes.
    for (std::size_t done = 0; !failed_ && done < buffer_.size();) {
        const ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (written > 0)
            done += static_cast<std::size_t>(written);
        else if (errno != EINTR)
            failed_ = true;
    }
    buffer_.clear();
}

void write_answer(AnswerWriter& out, const ImportAnswer& answer, const aiScene* scene) {
    out.number(ANSWER_START);
    out.number(answer.failure);
    out.text(answer.library_text);
    out.number(count_of(answer.refused.size()));
    for (const RefusedFile& file : answer.refused) {
        out.number(file.why);
        out.text(file.path);
    }
    out.number(answer.animations_ignored);
    // A scene goes out only when there is no failure, matching read_answer, which reads meshes and
    // nodes only then.
    if (answer.failure == ImportFailure::NONE && scene != nullptr) {
        out.number(count_of(scene->mNumMeshes));
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            write_mesh(out, *scene->mMeshes[i]);
        write_nodes(out, scene->mRootNode);
    }
    out.number(ANSWER_END);
    out.flush();
}

bool read_answer(std::string_view bytes, ImportAnswer& answer) {
    AnswerReader in(bytes);
    in.require(in.number<std::uint32_t>() == ANSWER_START);
    const auto failure = in.number<std::uint8_t>();
    // Failure and refusal bytes are range-checked before the cast, so no enum value outside the
    // known ones is made.
    in.require(failure <= static_cast<std::uint8_t>(ImportFailure::GARBLED_ANSWER));
    answer.failure = static_cast<ImportFailure>(failure);
    answer.library_text = in.text();
    const auto refused = in.number<std::uint32_t>();
    // The loops stop once a read fails, so a forged count ends at the first missing byte rather
    // than looping billions of times.
    for (std::uint32_t i = 0; i < refused && in.ok(); ++i) {
        const auto why = in.number<std::uint8_t>();
        in.require(why <= static_cast<std::uint8_t>(RefusedFile::Why::NOT_REGULAR));
        answer.refused.push_back({static_cast<RefusedFile::Why>(why), in.text()});
    }
    answer.animations_ignored = in.number<std::uint8_t>() != 0;
    if (answer.failure == ImportFailure::NONE) {
        ImportedScene& scene = answer.scene;
        const auto meshes = in.number<std::uint32_t>();
        for (std::uint32_t i = 0; i < meshes && in.ok(); ++i)
            read_mesh(in, scene.meshes.emplace_back());
        const auto nodes = in.number<std::uint32_t>();
        for (std::uint32_t i = 0; i < nodes && in.ok(); ++i)
            read_node(in, i, scene.meshes.size(), scene.nodes.emplace_back());
    }
    in.require(in.number<std::uint32_t>() == ANSWER_END);
    // Bytes left after the end mark also make the answer fail.
    return in.ok() && in.at_end();
}
