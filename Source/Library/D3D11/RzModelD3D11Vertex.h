// The Direct3D 11 model back end's CPU side, free of Direct3D: the vertex
// size by layout, the writer of one vertex and of one copy of a list (buffer
// build, the CPU-skinned source and the shape refresh), the index runs of the
// copies and the shape refresh's CPU half. Called by the Direct3D 11 model
// back end (Windows/RzD3D11ModelBuffers.cpp); the host tests and the
// fuzz target call it directly.
#pragma once

#include <cstdint>

#include "Model/RzModel.h"
#include "Model/RzModelVertex.h"

namespace ReRaz {

// Bytes per vertex of a vertex type with or without a normal map.
int Model_D3D11_VertexSize(int normalMap, int vertexType);
// The vertex type of the buffers a list goes into (a rigid list in copy mode
// carries its copy's matrix as a four-bone vertex), -1 for types without.
int Model_D3D11_ListChainType(const ModelBaseRecord& base, const ModelBaseTriangleList& list);

// The fields of one model vertex; a null pointer leaves its field out
// (texture coordinates: (0, 0, 1, 1), set 1 repeats a given set 0).
struct ModelD3D11VertexFields {
  const float* position;
  const float* normal;
  const uint8_t* diffuse;   // B, G, R, A
  const uint8_t* specular;  // B, G, R, A
  const float* uv0;
  const float* uv1;
  const float* tangent;
  const float* binormal;
  const uint8_t* bones0;  // bone-list indices; stored times 3, 8-bit
  const float* weights0;
  const uint8_t* bones1;
  const float* weights1;
};
// Writes one vertex at *cursor and moves the cursor past it.
void Model_D3D11_WriteVertex(uint8_t** cursor, const ModelD3D11VertexFields& fields);

// The position of list vertex i in place of its record's (context: the caller's).
using ModelD3D11PositionSource = const float* (*)(const ModelBaseTriangleList& list, int32_t i, const void* context);
// The vertices of copy c of a list from out (list order), vertex count x
// the layout's size bytes. Rigid lists in copy mode follow matrix c;
// skinned lists' bones move by c x the bone count. A null position source
// takes the records' positions.
void Model_D3D11_WriteListCopy(int copyMode, const ModelBaseTriangleList& list, int c, uint8_t* out,
                               ModelD3D11PositionSource position, const void* context);
// A run of indices, each further copy moved by c x the vertex count.
void Model_D3D11_CopyIndexRuns(const uint16_t* source, uint16_t count, int copies, int32_t vertexCount, uint16_t* out);

// The shape refresh's CPU half: the morphed position of list vertex i
// (context: its ModelMesh), and a CPU-skinned list's own positions (3 x
// float32 per vertex, the Model's storage for the list) set to them.
const float* Model_D3D11_ShapePosition(const ModelBaseTriangleList& list, int32_t i, const void* mesh);
void Model_D3D11_WriteRefreshedPositions(const ModelRefreshList& item);

}  // namespace ReRaz
