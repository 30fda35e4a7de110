// The model facility's records and entry points: the ModelBase (13) and Model
// (14) handle types, their records and sub-records, the release of both, the
// change bits, the physics tear-down, the pending model draw and the draw
// core (RzModel.cpp, RzModelDraw.cpp), and the renderer dispatch with its
// device hooks and built-in graphs (RzModelDispatch.cpp).
//
// Loading a model and creating handles lie outside the engine: whoever does
// fills these records; everything here works on what it finds. Fields only a
// creator would use are the creator's choice.
#pragma once

#include <cstdint>

#include "Core/RzHandle.h"
#include "Core/RzMath.h"

class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btCollisionShape;
class btRigidBody;
class btMotionState;
class btTypedConstraint;
struct btOverlapFilterCallback;

namespace ReRaz {

constexpr int kModelBaseHandleType = 13;
constexpr int kModelHandleType = 14;
constexpr int32_t kModelHandleMaxCount = 32768;
// Bone matrices one draw can send (three float4 rows each).
constexpr int kModelMaxBones = 54;
// Buffer slots: [vertex type 0..2][normal map 0/1][texture-coordinate sets 0..8].
constexpr int kModelSlotTypes = 3;
constexpr int kModelSlotNormalMaps = 2;
constexpr int kModelSlotUvSets = 9;

struct ModelRecord;
struct ModelBaseRecord;
struct ModelFrame;
struct ModelMesh;

// A 3x4 affine matrix, rows of four (translation in the fourth column), in
// float32 or, while DoublePrecisionMatrixMode is on, float64.
union ModelMatrix3x4 {
  float f[12];
  double d[12];
};
static_assert(sizeof(ModelMatrix3x4) == 96, "one matrix slot");

// Change marking of one frame matrix, frame draw state or mesh draw state.
struct ModelChangeInfo {
  const uint32_t* maskWords;  // null: the own bit alone
  uint32_t wordCount;
  uint32_t ownBit;
};

// A pair of blocks whose flag says they were allocated on their own.
struct ModelOwnedPair {
  int32_t owned;
  void* blocks[2];
};

// A block of a chain: the third pointer field links to the next.
struct ModelChainBlock {
  void* fields[2];
  ModelChainBlock* next;
};

// A chained block: the eleventh pointer field holds the first block of its
// chain.
struct ModelChainedBlock {
  void* fields[10];
  ModelChainBlock* chain;
};

// Four selectable blocks (index 2a + b) of a model or frame.
struct ModelAuxBlocks4 {
  int32_t present[4];
  void* blocks[4];
};
// Two selectable blocks (index a) of a mesh.
struct ModelAuxBlocks2 {
  int32_t present[2];
  void* blocks[2];
};

// Visibility, colour scales (diffuse, ambient, specular, emissive RGBA) and
// opacity of a model, frame or mesh.
struct ModelDrawValues {
  uint8_t visible;
  uint8_t colorScaleInUse;
  float colorScale[16];
  float opacity;
};

// ---- Base sub-records ----
struct ModelBaseMaterial {
  uint32_t type;  // 0 normal, 1-2 toon, 3-8 unlit kinds
  uint32_t normalMap;
  int32_t normalMapTexture;
  int32_t sphereMapTexture;  // negative: none
  float outlineWidth;
};

struct ModelBaseTexture {
  ModelOwnedPair pair0;
  ModelOwnedPair pair1;
  void* single1;
  ModelOwnedPair pair2;
  void* single2;
  int32_t semiTransparent;
  int32_t graph;
  int32_t sphereMapNeutral;
  int32_t alternate;
  int32_t alternateGraph;
  int32_t alternateSemiTransparent;
};

struct ModelBaseTriangleList;
struct ModelBaseShapeMesh;

struct ModelBaseMesh;
struct ModelBaseFrame {
  float boxMin[3];
  float boxMax[3];
  int32_t noCulling;
  int32_t meshCount;
  ModelBaseMesh* firstMesh;
  int32_t skinningEntryCount;
  uint32_t positionStride;
  void* positions;
  void* normals;  // 36-byte records: normal, tangent, binormal
  int32_t normalsOwned;
  int32_t shapeCount;
};

struct ModelBaseMesh {
  ModelBaseFrame* frame;
  ModelBaseMaterial* material;
  int32_t usesVertexDiffuse;
  int32_t usesVertexSpecular;
  int32_t vertexAlpha;
  int32_t triangleListCount;
  ModelBaseTriangleList* firstTriangleList;
  uint8_t cullMode;  // 0 none, 1 back, 2 front
  uint8_t hasShape;
  uint8_t lastGroup;
  int32_t uvSetCount;
  int32_t vertexCount;
  int32_t vertexRecordSize;
  void* vertices;
  int32_t verticesOwned;
};

// A vertex record of a base mesh: then uvSetCount pairs of (u, v) float32.
struct ModelBaseMeshVertex {
  uint32_t positionIndex;
  uint32_t normalIndex;
  uint8_t diffuse[4];   // B, G, R, A
  uint8_t specular[4];  // B, G, R, A
  uint32_t reserved;
  float uv[1][2];
};

struct ModelBaseBufferBlock;
struct ModelBaseTriangleList {
  ModelBaseMesh* mesh;
  uint16_t vertexType;  // 0 rigid, 1 four bones, 2 eight bones, 3 CPU; above: not drawn
  uint16_t type3RecordSize;
  uint16_t workVertexSize;
  int32_t vertexCount;
  uint32_t type3Pairs;
  int32_t boneCount;  // at most 54
  int32_t bones[kModelMaxBones];
  uint32_t* meshVertexIndex;
  int32_t meshVertexIndexOwned;
  // Back-end work: Direct3D 11 the CPU flag and vertices, Direct3D 9 the work
  // and outline vertex arrays.
  int32_t cpuComputed;
  void* work[2];
  void* positions;  // skin-source records, used from the next 16-byte boundary
  int32_t positionsOwned;
  uint16_t indexCount;
  uint16_t* indices;
  uint16_t outlineIndexCount;
  uint16_t* outlineIndices;
  int32_t copiesPerDraw;
  ModelBaseBufferBlock* buffer;
  uint32_t bufferFirstVertex;
  uint32_t bufferFirstIndex;
  uint32_t bufferFirstOutlineIndex;
};

// The back end's part of a buffer block (its own layout behind it).
struct ModelBaseBufferSet {
  void* objects[4];
};

struct ModelBaseBufferBlock {
  uint32_t vertexCount;
  uint32_t indexCount;
  void* vertexData;
  void* indexData;
  uint32_t vertexStride;
  ModelBaseBufferSet* set;  // always &ownSet
  ModelBaseBufferBlock* next;
  ModelBaseBufferBlock* previous;
  ModelBaseBufferSet ownSet;
};

struct ModelBaseShapeVertex {
  int32_t target;
  float position[3];
  float normal[3];
};

struct ModelBaseShapeMesh {
  ModelBaseMesh* target;
  uint32_t vertexCount;
  ModelBaseShapeVertex* vertices;
  int32_t verticesOwned;
};

struct ModelBaseShape {
  int32_t meshCount;
  ModelBaseShapeMesh* meshes;
};

// A block the release frees when its flag is set.
struct ModelBaseExtraRecord {
  int32_t owned;
  void* blocks[2];
};

struct ModelBaseRecord {
  HandleRecordHeader header;
  void* dataBlock;
  int32_t modelCount;
  ModelRecord* lastModel;
  ModelRecord* firstModel;
  int32_t copyMode;
  int32_t matricesPerCopy;
  int32_t sortedMeshOrder;
  int32_t useCount;
  int32_t frameCount;
  ModelBaseFrame* frames;
  int32_t materialCount;
  ModelBaseMaterial* materials;
  int32_t textureCount;
  ModelBaseTexture* textures;
  int32_t texturesOwned;
  int32_t meshCount;
  ModelBaseMesh* meshes;
  int32_t frame0MatrixIndex;
  int32_t shapeMeshCount;
  ModelBaseShapeMesh* shapeMeshes;
  int32_t rigidBodyCount;
  int32_t jointCount;
  int32_t triangleListCount;
  ModelBaseTriangleList* triangleLists;
  void* secondDataBlock;
  uint64_t secondDataValues[9];
  int32_t extraRecordCount;
  ModelBaseExtraRecord* extraRecords;
  int32_t bufferRecordTotal;
  int32_t buffersBuilt;
  int32_t slotRecordCounts[kModelSlotTypes][kModelSlotNormalMaps][kModelSlotUvSets];
  ModelBaseBufferBlock* slotFirst[kModelSlotTypes][kModelSlotNormalMaps][kModelSlotUvSets];
  ModelBaseBufferBlock* slotLast[kModelSlotTypes][kModelSlotNormalMaps][kModelSlotUvSets];
  uint32_t buildArgument;
  ModelChainBlock* blockChain;
};

// ---- Instance sub-records ----
struct ModelMaterialLayer {
  int32_t reserved[2];
  int32_t texture;
  int32_t blendType;
};

struct ModelMaterial {
  ModelBaseMaterial* base;
  float diffuse[4], ambient[4], specular[4], emissive[4];
  float power;
  float typeParams[4];
  int32_t diffuseLayerCount;
  ModelMaterialLayer diffuseLayers[8];
  int32_t specularLayerCount;
  ModelMaterialLayer specularLayers[8];
  int32_t toonDiffuseGradation;   // -1, -2: the built-in ramps
  int32_t toonSpecularGradation;
  int32_t sphereMapTexture;       // negative: none
  int32_t toonDiffuseBlend, toonSpecularBlend, sphereMapBlend;
  float outlineWidth;
  float outlineMinWidth;
  float outlineColor[4];
  int32_t alphaTestEnable, alphaTestFunction, alphaTestReference;
  int32_t blendMode, blendParam;
  int32_t addColor[3];
};

struct ModelTexture {
  ModelBaseTexture* base;
  void* ownBlocksA[3];
  void* gap;
  void* ownBlocksB[3];
  int32_t ownSemiTransparent;
  int32_t ownImage;
  int32_t ownGraph;  // -1 none
  int32_t notForSphereMap;
  int32_t override;
  int32_t overrideGraph;
  int32_t overrideSemiTransparent;
  int32_t addressU, addressV;
  float scaleU, scaleV;
  int32_t filter;  // 0 nearest, 1 bilinear, 2 anisotropic
};

struct ModelTriangleList {
  ModelMesh* mesh;
  void* d3d9SkinCopy;
  // This Model's own storage for the list, made by the back end for meshes
  // with shapes: Direct3D 11 [0] the positions of a CPU-skinned list (3 x
  // float32 each), [1] its vertex buffer; Direct3D 9 [0] its vertex buffer.
  void* own[2];
};

struct ModelShapeVertex {
  float position[3];
  float normal[3];
};

struct ModelShape {
  ModelBaseShape* base;
  uint32_t rateMode;  // 0 own + animation, 1 own only, other: not applied
  float rate;
};

struct ModelMesh {
  ModelFrame* frame;
  ModelBaseMesh* base;
  ModelMaterial* material;
  const ModelChangeInfo* stateChange;
  uint32_t* stateFlags;
  ModelDrawValues own;
  ModelDrawValues result;
  uint8_t semiTransDecided;
  uint8_t semiTransparent;
  ModelShapeVertex* shapeVertices;
  ModelTriangleList* firstTriangleList;
  int32_t blendModeOverride;   // -1: the material's
  int32_t blendParamOverride;  // -1: the material's
  ModelAuxBlocks2 aux;
  ModelChainedBlock* chained;
};

struct ModelFrame {
  ModelRecord* model;
  ModelBaseFrame* base;
  ModelFrame* parent;
  ModelFrame* firstChild;
  ModelFrame* nextSibling;
  const ModelChangeInfo* matrixChange;
  uint32_t* matrixFlags;
  ModelMatrix3x4 world;
  uint8_t deviceMatrixValid;
  Mat44F deviceMatrix;
  uint32_t textureTransformInUse;
  float textureTransform[16];
  ModelMatrix3x4** skinning;
  ModelAuxBlocks4 aux;
  ModelChainedBlock* chained;
  ModelMesh* firstMesh;
  ModelShape* shapes;
  uint8_t shapeChanged;
  const ModelChangeInfo* stateChange;
  uint32_t* stateFlags;
  ModelDrawValues own;
  ModelDrawValues result;
  uint8_t stateCached;
};

// One frame a description entry drives (null: none).
struct ModelAnimDescription {
  int32_t entryCount;
  ModelFrame** entries;
};

struct ModelAnimAttachment {
  int32_t inUse;
  int32_t shapeExclusion;
  ModelAnimDescription* data;  // owned
};

struct ModelFrameAnimTrack {
  int32_t present;
  float blendRate;
  void* state;
  const float* shapeRates;  // one per shape of the frame, null: none
};

// ---- Physics ----
struct ModelRigidBodyRecord {
  int32_t kept;
  btCollisionShape* own;  // deleted by the release
  btRigidBody* body;      // deleted with the world
  btMotionState* motion;  // deleted with the world
};

struct ModelJointRecord {
  int32_t kept;
  btTypedConstraint* constraint;  // deleted with the world
};

// Torn down in the order filter, world, solver, broadphase, dispatcher,
// configuration.
struct ModelPhysicsWorld {
  btCollisionConfiguration* configuration;
  btDispatcher* dispatcher;
  btBroadphaseInterface* broadphase;
  btConstraintSolver* solver;
  btDynamicsWorld* world;
  btOverlapFilterCallback* filter;
};

struct ModelRecord {
  HandleRecordHeader header;
  void* dataBlock;
  ModelRecord* previousModel;
  ModelRecord* nextModel;
  int32_t baseHandle;
  ModelBaseRecord* base;
  uint32_t* changeFlags;
  int32_t changeFlagsSize;  // bytes
  uint8_t matrixState;
  ModelFrame* frames;
  ModelMatrix3x4* matrices;
  int32_t copiesToDraw;
  float* copyMatrices;  // 3x4 float32, copy c at c x matrices per copy
  uint8_t shapeVerticesChanged;
  uint8_t shapesOff;
  ModelRigidBodyRecord* rigidBodies;
  ModelJointRecord* joints;
  ModelTriangleList* triangleLists;
  ModelMesh* meshes;
  ModelTexture* textures;
  int32_t texturesOwned;
  ModelAuxBlocks4 aux;
  ModelChainedBlock* chained;
  int32_t usedAttachments;
  int32_t attachmentCount;
  ModelAnimAttachment* attachments;
  ModelFrameAnimTrack* frameTracks;  // attachmentCount per frame, frame-major
  uint8_t attachmentState;
  ModelDrawValues own;
  uint8_t premultipliedTextures;
  uint32_t skipNormalPass;
  uint32_t noOutlineWithoutUserShaders;
  uint32_t noOutlineWithUserShaders;
  int32_t depthEnable, depthWriteEnable, depthFunction, depthBias;
  uint8_t wireframe;
  int32_t maxAnisotropy;
  ModelPhysicsWorld physics;
};

// ---- Drawing settings the back ends read ----
struct ModelDrawSettings {
  int32_t userShaderMode;       // 1: user shaders, outline pass too
  int32_t twoTargetOutputMode;  // 1: the two-target pixel shaders
  int32_t worldIsIdentity;
  int32_t doublePrecisionMatrices;
  int32_t meshGroupSelection;  // 0 all, 1 semi-transparent lists, 2 the first
};
ModelDrawSettings& GetModelDrawSettings();

// ---- Facility (RzModel.cpp) ----
int InitializeModelSystem();
int TerminateModelSystem();
bool IsModelSystemInitialized();
int DeleteAllModels();
int DeleteAllModelBases();
int ReleaseModelBaseRecord(HandleRecordHeader* record);
int ReleaseModelRecord(HandleRecordHeader* record);
int DetachModelAnim(int32_t model, int slot);
int ReleaseModelAuxBlock(int32_t model, int frame, int a, int b, int mesh);
int ReleaseModelChainedBlock(int32_t model, int frame, int mesh);
int ReleaseModelPhysics(ModelRecord* model);
int TearDownModelPhysicsWorld(ModelPhysicsWorld* physics);
void SetModelChangeBits(const ModelChangeInfo* info, uint32_t* flags);
void ClearModelChangeBits(const ModelChangeInfo* info, uint32_t* flags);
inline bool ModelChanged(const ModelChangeInfo* info, const uint32_t* flags) {
  return info && flags && (*flags & info->ownBit) != 0;
}
// The model handle check with its wait; null on any miss.
ModelRecord* CheckModelHandle(int32_t model);
ModelBaseRecord* CheckModelBaseHandle(int32_t base);

// ---- Drawing (RzModelDraw.cpp) ----
// The one deferred model draw; every state change flushes it first. An
// inline variable is defined in each object that reads it, so the read is
// one direct load: an extern one goes through a pointer to it on mingw.
inline ModelRecord* PendingModelDraw = nullptr;
// Cold: the calls to it sit apart from the draws' hot paths.
__attribute__((cold, noinline)) int FlushPendingModelDraw();
// What every state change and unbatched draw runs first: one load and a
// branch, not taken in any loop that draws (the batched 2D draws fold it
// into their device test).
inline void FlushPendingModelDrawIfAny() {
  if (__builtin_expect(PendingModelDraw != nullptr, 0)) FlushPendingModelDraw();
}
// Where ReadyFor2DDraw fails: no device (false), or a model draw pending,
// drawn now, before the 2D draw sets any state or reserves vertices.
template <class Device>
__attribute__((cold, noinline)) bool ReadyFor2DDrawSlow(Device* const& device) {
  if (!device) return false;
  FlushPendingModelDraw();
  return device != nullptr;
}
// The first thing every 2D draw of a hardware renderer does (false: return
// -1). A device and no pending model draw in one compare and branch, the one
// the device test took alone: negated, a pending model's address lies above
// every user-space address, a device's included (both below 2^47 on
// Windows); with nothing pending it is 0, below any device.
template <class Device>
inline bool ReadyFor2DDraw(Device* const& device) {
  return __builtin_expect((uintptr_t)0 - (uintptr_t)PendingModelDraw < (uintptr_t)device, 1) ||
         ReadyFor2DDrawSlow(device);
}
int DrawModelCore(ModelRecord* model);
void UpdateModelDrawState(ModelFrame* frame, ModelMesh* mesh);
int GetModelMeshSemiTransState(int32_t model, int meshIndex);
void FreeModelMeshLists();

// Matrix routines (3x4 as above).
void TransformPointByMatrix3x4(float out[3], const float point[3], const ModelMatrix3x4* matrix);
void TransformPointByMatrix3x4Double(float out[3], const float point[3], const double matrix[12]);
void Model_TransformPoint3x4(float out[3], const float point[3], const float matrix[12]);
void Model_TransformVector3x3(float out[3], const float vector[3], const float matrix[12]);
void Model_TransformVector3x3Double(float out[3], const float vector[3], const double matrix[12]);
void MultiplyMatrix3x4(double out[12], const double a[12], const double b[12]);
void AddScaledMatrix3x4(double accumulator[12], const double matrix[12], float weight);
void AddScaledMatrix3x4Float(float accumulator[12], const float matrix[12], float weight);
void DoubleMatrix3x4ToFloat(float out[12], const double matrix[12]);
void DoubleMatrix3x4ToFloatTransposed(Mat44F* out, const double matrix[12]);
void PackMatrix3x4ForShader(Mat44F* out, const ModelMatrix3x4* matrix);
void CopyMatrix3x4Transposed(double out[12], const Mat44D* source);

// ---- Dispatch, device hooks, built-in graphs (RzModelDispatch.cpp) ----
int ReleaseAllModelVertexBuffers();
int SetupAllModelBaseVertexBuffers(int loadingThread);
void CreateModelDefaultGraphs();
int32_t GetModelGreyRampTexture(int code);
int32_t CreateModelGreyRampTexture();
// The built-in graph handles (-1 when not made).
struct ModelBuiltinGraphs {
  int32_t white, black, steppedRamp, smoothRamp;
};
ModelBuiltinGraphs& GetModelBuiltinGraphs();
// The three stored images, TGA files as the program's data keeps them.
enum class ModelBuiltinImage { White, Black, SteppedRamp };
// The bytes of a stored image and their count.
const uint8_t* ModelBuiltinImageBytes(ModelBuiltinImage image, int32_t* size);

}  // namespace ReRaz
