// The compiled-in 3D vehicle model, handed to code that must not know the main window.
//
// The model is the COLLADA document ":/icon/BUS.dae" of the application's resource
// collection: Y up, vehicle width along x, height along y, length along z, front towards +z,
// lengths in metres.
#ifndef SV_APP_VEHICLEMODELDATA_H
#define SV_APP_VEHICLEMODELDATA_H

#ifdef __cplusplus
extern "C" {
#endif

// Copies the whole vehicle model document into a new byte buffer.
// *ppData must be null on entry (an existing buffer is never overwritten); on success it
// points to *pLength bytes allocated with new char[], which the caller owns and releases
// with delete[]. Returns 0, or -1 while no main window exists, for a non-null *ppData or a
// null argument, and when the document cannot be read (then *ppData is left null).
int GetVehicleModelData(char** ppData, int* pLength);

#ifdef __cplusplus
}
#endif

#endif  // SV_APP_VEHICLEMODELDATA_H
