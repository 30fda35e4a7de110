// Model scenes that both hardware renderers draw from the same records, so
// that their pictures can be compared with stored ones and with each other:
// the camera 400 units in front of the origin (about a pixel per unit
// there), one white directional light, the back screen cleared black. The
// square of 256 pixels round the screen's centre is what is compared.
// Used by the Direct3D 11 and Direct3D 9 model tests.
#pragma once

#include <string>

#include "D3D11TestSupport.h"
#include "ModelFixture.h"

namespace rzmodel {

constexpr int kSceneCrop = 256;

// Camera, projection and light of the scenes, back screen cleared; returns
// the light for EndModelScene.
int32_t BeginModelScene();
// Clears the back screen to black (depth too) keeping the camera, which a
// change of draw target would reset.
void ClearSceneScreen();
// Deletes the light, turns the default light back on.
void EndModelScene(int32_t light);
// Deletes every Model and ModelBase (shape records the scenes pointed at
// are let go first).
void DeleteSceneModels();

// A base of one frame and one mesh holding the geometry, its buffers built by
// the running renderer, and a model of it whose material has this diffuse
// colour (no ambient), depth test and write on; -1 on failure.
int32_t BuildSceneModel(const ListGeometry& geometry, const float diffuse[4], GeometryStore* store,
                        const FixturePlan& plan = FixturePlan{});

// A cube of side 2h round the origin, four vertices per face with its normal.
ListGeometry Cube(float h);
// An octahedron of radius r, normals out from its centre, outline = triangles.
ListGeometry Octahedron(float r);
// Turns a frame's world matrix: about y by yaw, then about x by pitch.
void Turn(ReRaz::ModelFrame& frame, double yaw, double pitch);

// The scenes, each a model ready for DrawModelCore (or -1):
// an orange cube turned to show three faces, back faces culled;
int32_t LitCubeScene(GeometryStore* store);
// a green toon octahedron with an outline 6 units wide in this colour;
int32_t ToonOutlineScene(GeometryStore* store, const float outline[4]);
// the toon scene of the stored pictures, its outline red;
int32_t RedToonOutlineScene(GeometryStore* store);
// a white strip of two bones, the right half turned 90 degrees into an L;
int32_t TwoBoneStripScene(GeometryStore* store);
// a blue square whose top edge a shape at rate 1 moves up by 60 (the
// model's own vertex storage).
int32_t ShapeRateOneScene(GeometryStore* store);

// On the running renderer: a cube's model draw left pending between two 2D
// draws of one batch (rectangles, then sprites) comes between them, over the
// first and under the second, and the second keeps its own state (its blue
// exactly: no model shader, light or depth test on it).
void ExpectPendingDrawComesBetweenTwo2DDraws(GeometryStore* store);

// Rewrites the model's frame and bone matrices as float64, as a model holds
// them while double-precision matrix mode is on (each matrix once).
void WidenSceneMatrices(ReRaz::ModelRecord* model);

bool Dark(const rzd3d::Rgba& p);
// What each scene must show whatever the renderer: the cube's front face
// orange against untouched corners, the strip's two arms of the L, the
// square stretched upwards, the red toon scene's green body inside its red
// rim; the first lit pixel along the toon scene's middle row (its rim), left
// to right.
void ExpectLitCubeShown(const rzd3d::Image& drawn);
void ExpectTwoBoneStripShown(const rzd3d::Image& drawn);
void ExpectShapeRateOneShown(const rzd3d::Image& drawn);
void ExpectRedToonOutlineShown(const rzd3d::Image& drawn);
rzd3d::Rgba ToonRim(const rzd3d::Image& drawn);
// The compared square of the back screen (empty when it cannot be read), or
// of a picture of the whole screen.
rzd3d::Image SceneCrop();
rzd3d::Image SceneCrop(const rzd3d::Image& screen);
// The square against the picture stored at the source-tree path within
// tolerance per channel on all but `allowedOutside` pixels. With
// RZ_WRITE_GOLDEN set, or without a stored picture, the picture is written
// and the comparison fails so that it is looked at.
void ExpectLikeGolden(const rzd3d::Image& drawn, const std::string& path, int tolerance = 3, int allowedOutside = 0,
                      bool writable = true);

}  // namespace rzmodel
