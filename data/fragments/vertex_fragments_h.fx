// Pasted into every generated vertex shader after the defines.
#ifndef _NumBones
#define _NumBones 32
#endif
// Three registers a bone of the skinning palette ("g_bones").
#define _NumBoneRegisters ( _NumBones * 3 )
#ifndef _NumOmniLights
#define _NumOmniLights 0
#endif

// Row vectors, as the engine's matrices are stored.
float4 TransformPoint( float3 p, float4x4 m )
{
	return mul( float4( p, 1.0f ), m );
}

float3 TransformDirection( float3 d, float4x4 m )
{
	return mul( float4( d, 0.0f ), m ).xyz;
}
