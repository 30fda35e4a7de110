// The Direct3D 11 model renderer's shader choice (RzD3D11ModelShader.cpp):
// the selection inputs of a triangle list, the model-set entries they pick,
// and the set-up that binds them. Called by the model mesh draw.
#pragma once

namespace ReRaz {

struct ModelMesh;

// What the choice reads, worked out afresh for every list.
struct ModelShaderInputs {
  int v;             // vertex type (CPU-skinned lists count as rigid)
  int a;             // alpha test by the material's own comparison
  int h;             // shadow maps received
  int f;             // fog mode, 0 without fog
  int materialType;  // 0 normal, 1 and 2 toon, 3..8 special
  int b;             // normal map
  int l;             // second diffuse layer: 0 none, else its blend type + 1
  int gd, gs;        // toon gradation blends
  int k;             // toon 2 sphere map: 0 none, 1 multiply, 2 add
  int lightTypes[6];  // 0 off, 1 point, 2 spot, 3 directional
  int n;             // lights on
  int appliedLights;
  int perPixelSetting;
  int lighting;
  int shadowMapDraw;
  int twoTargets;
};

// A vertex and a pixel shader of the model set (groups count from 1).
struct ModelShaderPair {
  int vertexGroup, vertexEntry;
  int pixelGroup, pixelEntry;
};

struct ModelShaderSelection {
  ModelShaderPair chosen;    // the vertex-lit (or only) pair
  ModelShaderPair perPixel;  // the per-pixel pair, when there is one
  int usePerPixel;
};

ModelShaderInputs Model_D3D11_ShaderInputs(const ModelMesh* mesh, int vertexType);
ModelShaderSelection Model_D3D11_SelectShaders(const ModelShaderInputs& inputs, int outline);
// Binds the shaders and input layout of one list: 1 when set, 0 when the
// model set cannot be unpacked or a shader cannot be made (logged).
int Model_D3D11_ShaderSetup(ModelMesh* mesh, int vertexType, int outline);

}  // namespace ReRaz
