// The Direct3D 9 renderer's 2D primitives (RzD3D9Draw2D.cpp): shapes, graph
// draws, caller vertex arrays and the vertex grid, as the dispatch calls them.
#pragma once

#include "Graphics/RzGraph.h"
#include "Graphics/RzGraphicsDispatch.h"

namespace ReRaz {

// Four corners in order around the quadrilateral; filled or outlined.
int Graphics_D3D9_DrawThickLine(const float* corners, uint32_t color, int fill);
int Graphics_D3D9_DrawCircle(int x, int y, int r, uint32_t color, int fill, int rightLessOne, int bottomLessOne);
// -1 below a thickness of 2.
int Graphics_D3D9_DrawCircleThick(int x, int y, int r, uint32_t color, int thickness);
int Graphics_D3D9_DrawVertexArray2D(const Vertex2D* vertices, int count, int primitiveType, GraphRecord* graph,
                                    int transparent);
// A caller's vertices drawn at once for a caller's shader pass (the shaders
// the pass set up stay in place).
struct D3D9UserShaderDraw2D {
  Vertex2D* vertices;
  int count;
  int primitiveType;
  GraphRecord* graph;   // the graph as a record (null: none), unless byHandle
  int32_t graphHandle;  // with byHandle: the graph as a handle
  int byHandle;
  int transparent;
  // 1 (graph as a record): groups of six vertices, two triangles top left,
  // top right, bottom left, bottom right, bottom left, top right, get the
  // corners' texture coordinates of the graph's first tile.
  int quadCoordinates;
  int style3D;  // fog and the 3D depth settings
  int reverseX, reverseY;
  int tile;  // the tile whose texture the graph record draws with
};
// 0; -1 without a device. Quad coordinates are written into the vertices.
int Graphics_D3D9_DrawPrimitive2DUserShader(const D3D9UserShaderDraw2D& draw);
// A width x height grid of vertices as triangle strips; -1 for rows wider than one index list holds.
int Graphics_D3D9_DrawGrid(const Vertex2D* vertices, int width, int height);
int Graphics_D3D9_DrawGraphTileToQuad(const float* corners, const GraphTileDrawEntry* tile);
// The table's rows of the graph draws, the lines and the rectangles (RzGraphDrawPlace.h).
void Graphics_D3D9_FillGraphDrawOps(GraphicsBackEndOps* o);
void Graphics_D3D9_FillShapeDrawOps(GraphicsBackEndOps* o);

}  // namespace ReRaz
